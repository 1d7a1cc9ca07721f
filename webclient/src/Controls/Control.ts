namespace Marrowlume {
    // Owns one element of the page; subclasses make it and never replace it.
    export class Control {
        constructor(protected readonly element: HTMLElement) {}

        getElement(): HTMLElement {
            return this.element;
        }

        getChildCount(): number {
            return this.element.children.length;
        }

        setAttribute(name: string, value: string): void {
            this.element.setAttribute(name, value);
        }

        // A text alternative, shown as a tooltip and read by screen readers.
        setLabel(text: string): void {
            this.element.title = text;
            this.element.setAttribute("aria-label", text);
        }

        // Reachable with Tab; Enter and Space act as a click.
        makeFocusable(): void {
            this.element.tabIndex = 0;
            this.element.addEventListener("keydown", (event) => {
                if (event.key === "Enter" || event.key === " ") {
                    event.preventDefault();
                    this.element.click();
                }
            });
        }

        show(style: string): void {
            this.element.style.display = style;
        }

        setWidth(value: string): void {
            this.element.style.width = value;
        }

        setHeight(value: string): void {
            this.element.style.height = value;
        }

        setColor(value: string): void {
            this.element.style.color = value;
        }

        setMargin(value: string): void {
            this.element.style.margin = value;
        }

        setPadding(value: string): void {
            this.element.style.padding = value;
        }

        setTextDecoration(value: string): void {
            this.element.style.textDecoration = value;
        }

        setFontSize(value: string): void {
            this.element.style.fontSize = value;
        }

        setBorderWidth(value: string): void {
            this.element.style.borderWidth = value;
        }

        setBorderColor(value: string): void {
            this.element.style.borderColor = value;
        }

        setBorderStyle(value: string): void {
            this.element.style.borderStyle = value;
        }

        setBorderRadius(value: string): void {
            this.element.style.borderRadius = value;
        }

        setTextAlignment(value: string): void {
            this.element.style.textAlign = value;
        }

        setVerticalAlignment(value: string): void {
            this.element.style.verticalAlign = value;
        }

        setAlignItems(value: string): void {
            this.element.style.alignItems = value;
        }

        setJustifyContent(value: string): void {
            this.element.style.justifyContent = value;
        }
    }
}
